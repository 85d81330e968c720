# The X.25 timer tests wait out 180 to 200 s of line time, every octet of it
# simulated on both B channels: they get longer than the folder's 120 s.
foreach(test IN LISTS capi_end_to_end_tests_TESTS)
  if(test MATCHES "PlayedDteTimers")
    set_tests_properties("${test}" PROPERTIES TIMEOUT 600)
  endif()
endforeach()
