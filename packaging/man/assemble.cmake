# Writes tessera-lims.xml(5): the page's text (IN) with the SETTINGS
# section that the generator (GEN) writes from the settings catalogue.
execute_process(COMMAND ${GEN} --man OUTPUT_VARIABLE settings RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "tessera-settings-reference failed (${rc})")
endif()
file(READ ${IN} page)
string(REPLACE "@SETTINGS@\n" "${settings}" page "${page}")
file(WRITE ${OUT} "${page}")
