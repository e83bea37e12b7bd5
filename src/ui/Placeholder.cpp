// An empty function at global scope that does nothing when called.
void tesseraUiPlaceholder() {}
