# Tests that run minutes of line time, every octet of it simulated on both B
# channels, get longer than the folder's 120 s: the X.25 timer tests wait
# out 180 to 200 s, and the modem tests move up to 64 KB at 2,400 bit/s.
foreach(test IN LISTS capi_end_to_end_tests_TESTS)
  if(test MATCHES "PlayedDteTimers|EndToEndModem")
    set_tests_properties("${test}" PROPERTIES TIMEOUT 600)
  endif()
endforeach()
