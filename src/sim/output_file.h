// A text file the simulated chip writes as it runs (a trace, an instruction log): created at
// once so that a path that cannot be written is found before the run, written through stdio,
// and checked in full when closed.
#pragma once

#include <cstdio>
#include <string>

namespace kelpor::sim {

class OutputFile {
  public:
    // `what` names the file in errors ("the trace"). Throws device::DeviceError when the file
    // cannot be created.
    OutputFile(const std::string& path, const char* what);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void put(const char* text);  // nothing once closed
    // Flushes and closes; throws std::system_error naming the file when it was not written in
    // full. Later calls do nothing.
    void close();

  private:
    std::string path_;
    const char* what_;
    std::FILE* file_;
};

}  // namespace kelpor::sim
