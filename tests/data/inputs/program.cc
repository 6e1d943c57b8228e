// A main to link with shapes.cc into a small program whose skeleton units
// name both .dwo files; a type of its own gives its .dwo a type unit too.
struct Arguments {
  int count;
  char** words;
};

static int first_length(const Arguments& a) {
  int n = 0;
  if (a.count > 0)
    while (a.words[0][n] != '\0') ++n;
  return n;
}

int main(int argc, char** argv) {
  Arguments a{argc, argv};
  return first_length(a) > 1000 ? 1 : 0;
}
