// The executable's entry: kept apart so that the `main` module's namespace never meets
// the global main function in one translation unit.
int tarvix_main(int argc, char** argv);

int main(int argc, char** argv) { return tarvix_main(argc, argv); }
