// The map page: HTML, CSS and JavaScript in one, nothing fetched from
// elsewhere; it reads and saves the map through map_setup's routes.
#pragma once

extern const char* const setup_page_html;
