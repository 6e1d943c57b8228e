/* Sample program for the macro tests: a header that both units include, so
   that each object holds macro sections for the header too. */
#define SHARED_LIMIT 40
#define SHARED_TWICE(x) ((x) * 2)

struct shared_pair {
  int first;
  int second;
};

int macro_helper(const struct shared_pair *pair);
