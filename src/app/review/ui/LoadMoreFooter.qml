// The diff list's last row while the diff has more lines to load: a button that loads them. Its
// own file keeps it unbound: Qt 6.4 cannot make a list's footer from a bound component. The sheet
// gives it the review once the list has made it.
import QtQuick
import QtQuick.Controls
import Tolvan.Review

Button {
    id: footer
    property ReviewViewModel review: null
    visible: footer.review !== null && footer.review.canLoadMore
    height: visible ? implicitHeight + 16 : 0
    text: "Load more"
    onClicked: footer.review.loadMore()
}
