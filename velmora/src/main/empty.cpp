// keeps the core library non-empty
