// Who the application says it is to page script.
#pragma once

#include <string>

#include "support/semver.hpp"

namespace qs {

struct PackageIdentity {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

}  // namespace qs
