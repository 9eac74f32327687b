// Runs a shell command for the extension tests (the Python peers); its
// output, stdout and stderr together, and its exit status.
#pragma once
#include <cstdio>
#include <string>

inline int runCommand(const std::string& command, std::string* output) {
  output->clear();
  std::FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return -1;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) output->append(buffer, n);
  return ::pclose(p);
}
