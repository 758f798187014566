// bx_link_host: the imaging host as the link library sees it.
#include <string>
#include <vector>

#include "tools/link_host/link_host.h"

int main(int argc, char** argv) {
    return link_host::Run(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
