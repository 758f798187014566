// What the names of image files say. The capture application names its raw
// files "<prefix><width>x<height>x<rest>.raw"; the plugin names the images it
// keeps "<id>_<width>_<height>_<stamp>.<ext>".
#pragma once

#include <cstddef>
#include <string>

namespace CaptureFileNames {

// Width and height texts of a raw file's name, after its 4-character prefix;
// the height is empty when the name has no "x".
void RawSize(const std::string& name, std::string& w, std::string& h);

// The "_"-separated field `index` (from 0) of a file's base name; "" when it
// has fewer fields.
std::string NameField(const std::string& base, size_t index);

}  // namespace CaptureFileNames
