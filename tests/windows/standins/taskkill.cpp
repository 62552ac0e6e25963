// Stand-in for Windows' taskkill: no proxy process is running.
#include "standin.h"

int wmain() {
    standin::record(L"taskkill", standin::arguments());
    return 128;
}
