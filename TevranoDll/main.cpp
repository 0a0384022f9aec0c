#include <cstdio>

int main()
{
    std::printf("Tevrano: not yet assembled\n");
    return 0;
}
