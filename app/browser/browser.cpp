// Window-free browser logic.
