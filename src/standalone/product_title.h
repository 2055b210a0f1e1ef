#pragma once

#include <string>

#include "constants/products.h"

namespace velomamp {

// The window title: the maker's name, a blank and the product's name, with
// every ASCII apostrophe turned into a right single quotation mark.
std::string productTitle(const ProductInfo& product);

}  // namespace velomamp
