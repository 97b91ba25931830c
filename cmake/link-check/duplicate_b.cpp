// Link check: a second definition of duplicate_a.cpp's function.
int answer() { return 2; }
