// The text tables and their look-up.
