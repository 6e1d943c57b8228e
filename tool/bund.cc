#include "tool/bund.h"

#include <getopt.h>
#include <libintl.h>
#include <malloc.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdlib>
#include <new>

#include "core/diagnostics.h"
#include "core/parameters.h"
#include "core/varn.h"
#include "options/options.h"
#include "tool/bund_index.h"
#include "tool/bund_input.h"
#include "tool/bund_output.h"
#include "util/argfiles.h"

namespace varn {

namespace {

enum { verify_only_option = 257 };

const option long_options[] = {
    {"exec", required_argument, nullptr, 'e'},
    {"help", no_argument, nullptr, 'h'},
    {"output", required_argument, nullptr, 'o'},
    {"verbose", no_argument, nullptr, 'v'},
    {"verify-only", no_argument, nullptr, verify_only_option},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// Ends the run when the output names one of the inputs (the executable of
// -e among them): the package would take that input's place.
void check_output_is_no_input(const std::string& output_name, const char* exe_name,
                              const std::vector<Dwo_file_entry>& files) {
  struct stat output_stat;
  if (stat(output_name.c_str(), &output_stat) != 0) return;
  auto check = [&](const char* input_name) {
    struct stat input_stat;
    if (stat(input_name, &input_stat) == 0 && input_stat.st_dev == output_stat.st_dev &&
        input_stat.st_ino == output_stat.st_ino)
      report_fatal(_("%s: output file is the same as input file %s"), output_name.c_str(),
                   input_name);
  };
  if (exe_name != nullptr) check(exe_name);
  for (const Dwo_file_entry& entry : files) check(entry.dwo_name.c_str());
}

// Whether any error has been reported in the run.
bool errors_reported() { return errors_so_far() > 0; }

}  // namespace

int build_package(const std::string& output_name, const std::vector<Dwo_file_entry>& files,
                  bool verbose, bool files_complete) {
  Bund_output_file output(output_name.c_str());
  output.string_pool().set_no_zero_null();
  std::vector<std::string> names;
  names.reserve(files.size());
  for (const Dwo_file_entry& entry : files) names.push_back(entry.dwo_name);
  Read_ahead read_ahead(std::move(names));
  for (size_t i = 0; i < files.size(); ++i) {
    const Dwo_file_entry& entry = files[i];
    if (verbose) fprintf(stderr, "%s\n", entry.dwo_name.c_str());
    process_input(entry, &output, read_ahead.take(i));
  }
  if (!files_complete || output.incomplete() || errors_reported()) {
    output.discard();
    return 1;
  }
  // With no input nothing gave the package its identity or created the
  // file; it is still written, as a package with no units.
  if (output.elf_size() == 0) output.initialize_from_input(0);
  output.write_pending_sections();
  output.write_string_section();
  write_index(&output, ".debug_cu_index", output.cu_index());
  write_index(&output, ".debug_tu_index", output.tu_index());
  output.write_container();
  output.close();
  return 0;
}

void print_usage(FILE* stream, int status) {
  fprintf(stream, _("Usage: %s [options] [file...]\n"), invocation_name);
  fprintf(stream, "%s", _("  -h, --help               Print this help message\n"));
  fprintf(stream, "%s",
          _("  -e EXE, --exec EXE       Get list of dwo files from EXE"
            " (defaults output to EXE.bund)\n"));
  fprintf(stream, "%s", _("  -o FILE, --output FILE   Set output bund file name\n"));
  fprintf(stream, "%s", _("  -v, --verbose            Verbose output\n"));
  fprintf(stream, "%s", _("  --verify-only            Verify output file against exec file\n"));
  fprintf(stream, "%s", _("  -V, --version            Print version number\n"));
  fprintf(stream, _("\nReport bugs to %s\n"), bug_report_address);
  exit(status);
}

void print_version() {
  printf("Zem bund %s\n", suite_version);
  printf("%s", _("Copyright (C) 2026 The bund developers.\n"));
  printf("%s", _("This program is free software; you may redistribute it under the terms of\n"
                 "its licence.  This program has absolutely no warranty.\n"));
  exit(0);
}

int bund_main(int argc, char** argv) {
  // Memory that runs out anywhere ends the run in the tool's own report.
  std::set_new_handler(report_out_of_memory);
  // Each input's buffers are freed before the next input needs the same
  // again: the heap keeps freed memory, so that the next input's buffers
  // come from pages already faulted in instead of new mappings.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  setlocale(LC_MESSAGES, "");
  setlocale(LC_CTYPE, "");
  bindtextdomain("varn", "/usr/share/locale");
  textdomain("varn");

  invocation_name = argv[0];

  Diagnostics diagnostics(argv[0]);
  Run_context::set_errors(&diagnostics);
  General_options options;
  Run_context::set_options(&options);

  expand_argument_files(&argc, &argv);

  const char* exe_name = nullptr;
  std::string output_name;
  bool verbose = false;
  bool verify_only = false;
  int c;
  while ((c = getopt_long(argc, argv, "e:ho:vV", long_options, nullptr)) != -1) {
    switch (c) {
      case 'e':
        exe_name = optarg;
        break;
      case 'h':
        print_usage(stdout, 0);
      case 'o':
        output_name = optarg;
        break;
      case 'v':
        verbose = true;
        break;
      case verify_only_option:
        verify_only = true;
        break;
      case 'V':
        print_version();
      default:
        print_usage(stderr, 1);
    }
  }

  if (output_name.empty()) {
    if (exe_name == nullptr) report_fatal(_("no output file specified"));
    output_name = std::string(exe_name) + ".bund";
  }

  std::vector<Dwo_file_entry> files;
  // Units of the executable that could not be read leave the list short:
  // neither a package nor a verification made from it is complete.
  int left_out = 0;
  if (exe_name != nullptr) left_out = read_executable_units(exe_name, &files);
  bool files_complete = left_out == 0;

  for (int i = optind; i < argc; ++i) files.push_back(Dwo_file_entry{0, argv[i]});

  if (exe_name == nullptr && files.empty())
    report_fatal(_("no input files and no executable specified"));

  // Nothing is written; a check that met errors has not seen the whole
  // program, and fails.
  if (verify_only) return verify_package(output_name, files, exe_name, left_out);

  check_output_is_no_input(output_name, exe_name, files);
  // Errors are counted and the build goes on to the end, but a package built
  // with errors is not put in place.
  return build_package(output_name, files, verbose, files_complete);
}

}  // namespace varn
