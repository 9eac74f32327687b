// Placeholder until the graphics sources exist.
