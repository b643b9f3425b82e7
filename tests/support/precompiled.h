// Headers that nearly every test file includes, compiled once for every test program: parsing
// them again for each file was a large share of the tests' compile time.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>
