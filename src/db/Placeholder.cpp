// Defines an empty function with external linkage and no other effect.
void tesseraDbPlaceholder() {}
