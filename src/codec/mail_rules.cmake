# Writes codec/mail_rules.h below out from mail_rules.json beside this
# file, the rules that the mail program and the web page's mail reader
# follow: the mail program's build and the page's each include it.
set(drimblesig_mail_rules_dir ${CMAKE_CURRENT_LIST_DIR})
function(drimblesig_write_mail_rules out)
  set(rules ${drimblesig_mail_rules_dir}/mail_rules.json)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${rules})
  file(READ ${rules} json)
  foreach(key IN ITEMS searchedMediaType htmlType flowedType alternativeType htmlLineBreakElement
                       htmlPreformattedElement)
    string(JSON ${key} GET "${json}" ${key})
  endforeach()
  foreach(key IN ITEMS htmlBlockElements htmlHiddenElements htmlCellElements utf8OrAsciiCharsets)
    string(JSON ${key}Count LENGTH "${json}" ${key})
    set(names "")
    math(EXPR last "${${key}Count} - 1")
    foreach(index RANGE ${last})
      string(JSON name GET "${json}" ${key} ${index})
      list(APPEND names "\"${name}\"")
    endforeach()
    list(JOIN names ", " ${key})
  endforeach()
  configure_file(${drimblesig_mail_rules_dir}/mail_rules.h.in ${out}/codec/mail_rules.h @ONLY)
endfunction()
