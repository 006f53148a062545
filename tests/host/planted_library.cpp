// A library that leaves a mark when it is loaded: a file named "planted-library-ran" in
// the working folder. Copied under a plug-in's bare name into a folder, it shows whether
// the host ever loads a file from the working folder for a bare name.
#include <cstdio>

__attribute__((constructor)) static void LeaveMark() {
    if (std::FILE* mark = std::fopen("planted-library-ran", "w")) std::fclose(mark);
}
