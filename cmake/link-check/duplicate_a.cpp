// Link check: this file and duplicate_b.cpp both define one function; the link must fail.
int answer() { return 1; }
int main() { return answer(); }
