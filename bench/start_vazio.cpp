// The start bench's yardstick: returns at once, linked with the game's libraries, so that
// its time is what loading them costs.
int main() { return 0; }
