// Link check: compares types (std::type_info::operator==, inline in C++23) and throws, so that the
// static libstdc++'s own definition of that operator is linked beside the inline one.
#include <stdexcept>
#include <typeinfo>
int main(int argc, char**) {
  try {
    if (argc > 5) throw std::runtime_error("x");
  } catch (const std::exception& e) {
    return typeid(e) == typeid(std::runtime_error) ? 1 : 2;
  }
  return typeid(argc) == typeid(int) ? 0 : 3;
}
