#pragma once
// The forms of D-Bus names, checked before anything is sent: registrations
// and replies come from outside and a malformed name would make the bus
// library abort the program.

#include <string_view>

namespace com::bus {

// A well-known bus name ("org.example.Sheet"): two or more dot-separated
// elements of letters, digits, '_' and '-', none starting with a digit, at
// most 255 characters. Unique names (":1.42") are not well-known names.
bool isWellKnownBusName(std::string_view name);
// A unique connection name as the bus hands them out (":1.42").
bool isUniqueBusName(std::string_view name);
// An interface name: as a well-known bus name, without '-'.
bool isInterfaceName(std::string_view name);
// "/" or "/a/b_c": elements of letters, digits and '_', no empty element.
bool isObjectPath(std::string_view path);
// A method or property name: letters, digits and '_', not starting with a
// digit, 1 to 255 characters.
bool isMemberName(std::string_view name);

} // namespace com::bus
