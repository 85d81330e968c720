# The two-machine tests run three processes on the real clock: they run
# alone, so that a loaded machine does not starve their B channels.
foreach(test IN LISTS platform_host_tests_TESTS)
  if(test MATCHES "TwoMachines")
    set_tests_properties("${test}" PROPERTIES RUN_SERIAL TRUE)
  endif()
endforeach()
