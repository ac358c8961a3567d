// The main window grows here.
