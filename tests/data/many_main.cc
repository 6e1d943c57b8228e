// The main unit of the many-unit program: the other units are linked in as
// objects named on the command line, so nothing here needs to call them.
int main() { return 0; }
