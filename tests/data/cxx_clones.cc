// A static variable that two functions share, built with link-time
// optimisation that gives every function a partition of its own: the
// variable leaves its unit and takes a clone suffix, a name without a
// function type.
namespace truth {
static int argv0[4];
__attribute__((noinline)) void set_arg(int i, int v) { argv0[i & 3] = v; }
__attribute__((noinline)) int get_arg(int i) { return argv0[i & 3]; }
}  // namespace truth

int main(int argc, char**) {
  truth::set_arg(argc, 3);
  return truth::get_arg(argc);
}
