// The widths of a tree row's cells, shared by the row and by the list that sizes itself to its widest
// row without building a delegate for every row.
.pragma library

const padding_right = 8
const spacing = 8
const buttons_width = 38

function padding_left(depth) {
    return 8 + 16 * depth
}

function lead_minimum(is_folder) {
    return is_folder ? 14 : 16
}

function has_tag(is_folder, security_protocol) {
    return !is_folder && security_protocol !== ""
}

// `advance` is the label's natural one-line width.
function tag_width(advance) {
    return Math.ceil(advance) + 10
}

// Everything but the name: the two paddings, the fixed cells and the gaps between the cells present.
// `tag` is the tag's width, 0 for a row without one.
function fixed_width(depth, is_folder, tag) {
    return padding_left(depth) + padding_right + lead_minimum(is_folder) + buttons_width
           + (tag > 0 ? tag + 3 * spacing : 2 * spacing)
}
