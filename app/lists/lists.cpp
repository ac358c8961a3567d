// Preset tree and sample list logic.
