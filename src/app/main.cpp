/*
 * Start-up never returns, so main has no return statement.
 */
#include "src/app/run.hpp"

int main() { qs::app::run(); }
