#include <cstdio>

int main() {
    std::puts("tesmire demo");
    return 0;
}
