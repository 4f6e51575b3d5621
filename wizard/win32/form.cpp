// The wizard form.
