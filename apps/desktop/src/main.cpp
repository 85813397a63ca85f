#include "run.hpp"

int main() { return zeduv_lib::run(); }
