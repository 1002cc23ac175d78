// The map page: setup_page.html with its script setup_page.js, made one
// string at build time (cmake/embed_page.cmake), nothing fetched from
// elsewhere; it reads and saves the map through map_setup's routes.
#pragma once

extern const char* const setup_page_html;
