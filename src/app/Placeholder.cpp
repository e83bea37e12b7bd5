// Defines an empty function with no parameters that does nothing.
void tesseraAppPlaceholder() {}
