# Renders the Markdown user guide into a page of its own:
#   cmake -DRENDERER=cmark-gfm -DIN=user-guide.md -DOUT=user-guide.html -P render_guide.cmake
execute_process(COMMAND ${RENDERER} --extension table --extension autolink ${IN}
                OUTPUT_VARIABLE body RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${RENDERER} could not render ${IN}")
endif()
# Headings get the ids that the contents links use: lower case, blanks as '-', no punctuation.
string(REGEX MATCHALL "<h[1-6]>[^<]*</h[1-6]>" headings "${body}")
foreach(heading IN LISTS headings)
  string(REGEX REPLACE "<h([1-6])>([^<]*)</h[1-6]>" "\\1" level "${heading}")
  string(REGEX REPLACE "<h([1-6])>([^<]*)</h[1-6]>" "\\2" text "${heading}")
  string(TOLOWER "${text}" slug)
  string(REGEX REPLACE "[^a-z0-9 -]" "" slug "${slug}")
  string(REPLACE " " "-" slug "${slug}")
  string(REPLACE "${heading}" "<h${level} id=\"${slug}\">${text}</h${level}>" body "${body}")
endforeach()
set(head [=[<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Veltrosan user guide</title>
<style>
body { font-family: sans-serif; max-width: 60em; margin: 2em auto; padding: 0 1em; line-height: 1.45; }
table { border-collapse: collapse; margin: 0.8em 0; }
th, td { border: 1px solid #bbb; padding: 0.25em 0.6em; text-align: left; vertical-align: top; }
code, pre { background: #f3f3f3; }
pre { padding: 0.6em; overflow-x: auto; }
</style>
</head>
<body>
]=])
file(WRITE "${OUT}.part" "${head}${body}</body>\n</html>\n")
file(RENAME "${OUT}.part" "${OUT}")
