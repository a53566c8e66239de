// A program that carries KVUpdate.exe's resources, for a build that has no
// Windows window of its own to carry them yet.
int main() { return 0; }
