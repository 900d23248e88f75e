# The warning set every target of ours compiles with. ZK_WERROR turns the
# warnings into errors, as the test scripts do.
add_library(zk_warnings INTERFACE)
target_compile_options(zk_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion)
option(ZK_WERROR "Treat compiler warnings as errors" OFF)
if(ZK_WERROR)
  target_compile_options(zk_warnings INTERFACE -Werror)
endif()
