// Every refusal of the builder is one of these: a sentence for the user, shown
// once by main, after which no output file exists. Nothing may catch one to
// carry on as if the build were whole.
#pragma once
#include <stdexcept>
#include <string>

struct BuildError : std::runtime_error {
    explicit BuildError(const std::string &message) : std::runtime_error(message) {}
};
