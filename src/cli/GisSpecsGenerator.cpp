// Build step of tessaro-cli: asks the GIS module for its commands' help texts and option tables
// and writes them as a C++ source. Usage: GisSpecsGenerator MODULE OUT.cpp
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s MODULE OUT.cpp\n", argv[0]);
    return 2;
  }
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  auto specs = module ? reinterpret_cast<const char* (*)()>(dlsym(module, "TessaroCliGisCommandSpecs")) : nullptr;
  if (!specs) {
    std::fprintf(stderr, "%s: %s\n", argv[1], dlerror());
    return 1;
  }
  const std::string json = specs();
  std::FILE* out = std::fopen(argv[2], "w");
  if (!out) {
    std::perror(argv[2]);
    return 1;
  }
  std::fputs(
      "// Written by GisSpecsGenerator from the GIS module; do not edit.\n"
      "#include \"cli/GisCommandSpecs.h\"\n\n"
      "namespace tessaro::cli {\n\nconst char* GisCommandSpecsJson() {\n  static const char kJson[] = {",
      out);
  for (size_t i = 0; i < json.size(); ++i)
    std::fprintf(out, "%s%d,", i % 24 == 0 ? "\n      " : "", static_cast<signed char>(json[i]));
  std::fputs("0};\n  return kJson;\n}\n\n}  // namespace tessaro::cli\n", out);
  const bool written = std::fclose(out) == 0;
  // The GIS libraries keep global state that does not survive unloading; leave at once.
  std::_Exit(written ? 0 : 1);
}
