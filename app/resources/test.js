// The package's own patch script, evaluated after the downloaded ones. It has nothing to do.
