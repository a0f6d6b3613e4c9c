// HTML escaping for text placed in a page (error reports, directory listings).
//
//   html_escape("<a href='x'>");   // "&lt;a href&#61;&#39;x&#39;&gt;"
//
// Nineteen characters are replaced, every other byte is copied unchanged:
//   !  &#33;    "  &quot;   $  &#36;    %  &#37;    &  &amp;    '  &#39;
//   (  &#40;    )  &#41;    +  &#43;    <  &lt;     =  &#61;    >  &gt;
//   @  &#64;    [  &#91;    ]  &#93;    `  &#96;    {  &#123;   }  &#125;
//   no-break space (U+00A0, the bytes C2 A0)  &nbsp;
// Invalid UTF-8 is copied as it is.
#pragma once

#include <string>
#include <string_view>

// `text` escaped for HTML.
[[nodiscard]] std::string html_escape(std::string_view text);

// Appends `text` escaped for HTML to `out`.
void append_html_escape(std::string& out, std::string_view text);
