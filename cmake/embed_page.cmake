# Writes a page (an .html file whose script is its own .js file) into a C++
# source as one string, the script in place of its <script src> tag, so the
# monitor serves one file that fetches nothing from elsewhere.
#   cmake -DHTML=page.html -DJS=page.js -DNAME=page_html -DHEADER=page.h -DOUT=page.cpp -P embed_page.cmake
file(READ "${HTML}" html)
file(READ "${JS}" js)
get_filename_component(js_name "${JS}" NAME)
set(tag "<script src=\"${js_name}\"></script>")
string(FIND "${html}" "${tag}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${HTML} has no ${tag} for its script")
endif()
string(REPLACE "${tag}" "<script>\n${js}</script>" page "${html}")
string(FIND "${page}" ")page\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${HTML} or ${JS} holds )page\", which ends the string it is put in")
endif()
file(WRITE "${OUT}.partial"
     "// Made by cmake/embed_page.cmake from ${HTML} and ${JS}; edit those.\n"
     "#include \"${HEADER}\"\n\n"
     "const char* const ${NAME} = R\"page(${page})page\";\n")
file(RENAME "${OUT}.partial" "${OUT}")
