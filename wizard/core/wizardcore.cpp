// The wizard core.
