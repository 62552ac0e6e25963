// A DLL with nothing in it but its name: the loader test plants it where it must not be found.
extern "C" __declspec(dllexport) int orvakPlanted() {
    return 1;
}
