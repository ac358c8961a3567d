// The image creator window with an AKAI disc of three partitions in a fake
// drive: the tiles the user leaves selected are what the image holds.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "app/form_shells.h"
#include "app/image_form.h"
#include "app/main_window/main_window.h"
#include "app/settings_store.h"
#include "disks/disc_source.h"
#include "disks/fake_scsi.h"
#include "model/bank_model.h"
#include "tests/support/disc_images.h"
#include "tests/support/fakes.h"
#include "tests/support/window_app.h"
#include "tests/app/home_window.h"

namespace {
using namespace vrlp::test;

using vrlp::test::app;
using vrlp::test::get_env;
using vrlp::test::set_env;

constexpr size_t kPartitionSectors = 1024;  // 2 MB: 0x100 blocks of 8 KB

// Three AKAI partitions A, B and C of 2 MB each, every sector numbered.
const std::vector<uint8_t>& akai_disc() {
  static const std::vector<uint8_t> disc = [] {
    std::vector<uint8_t> d = numbered_disc(3 * kPartitionSectors * 2048);
    const uint8_t sig[12] = {0x05, 0x0D, 0x0A, 0x1A, 0x0F, 0x27, 0x14, 0x34, 0x19, 0x41, 0x1E, 0x4E};
    for (size_t p = 0; p < 3; ++p) {
      uint8_t* h = d.data() + p * kPartitionSectors * 2048;
      h[0] = 0x00;
      h[1] = 0x01;
      std::memcpy(h + 4, sig, sizeof sig);
    }
    return d;
  }();
  return disc;
}

std::unique_ptr<vrlp::disks::PassThrough> akai_drive() {
  auto pass = std::make_unique<vrlp::disks::FakePassThrough>();
  vrlp::disks::FakeScsiDevice cd;
  cd.address = {"/dev/sr0", 1, 0, 2, 0};
  cd.product = "AKAI CD";
  cd.medium = akai_disc();
  pass->devices.push_back(cd);
  return pass;
}

class ImageCreatorWindow : public HomeWindow {
 protected:
  void SetUp() override {
    use_home("Desktop/");
    vrlp::disks::set_pass_through_factory(akai_drive);
    open_window();
  }
  void TearDown() override {
    if (Form_Image) Form_Image->Hide();
    HomeWindow::TearDown();
    vrlp::disks::main_disc().reset();
    vrlp::disks::set_pass_through_factory(nullptr);
  }

  // A left click in the middle of a widget, as the user makes it.
  static void click(QWidget* w) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
  }

  FakeMessageBox& boxes_ = box_;
};

TEST_F(ImageCreatorWindow, DeselectedPartitionsStayOutOfTheImage) {
  ASSERT_TRUE(Form_Image->Prepare(Form1->caption, false));
  Form_Image->Show();
  app().processEvents();
  Form_Image->SpeedButton1Click();
  const vcl::TColor lime = vcl::RGBColor(0, 255, 0), white = vcl::RGBColor(255, 255, 255);
  for (int t = 0; t < 3; ++t) EXPECT_EQ(Form_Image->Shapes[size_t(t)]->Color(), lime) << t;
  EXPECT_FALSE(Form_Image->Shapes[3]->isEnabled());

  // A and C are clicked off; B stays chosen.
  click(Form_Image->Shapes[0]);
  click(Form_Image->Shapes[2]);
  app().processEvents();
  EXPECT_EQ(Form_Image->Shapes[0]->Color(), white);
  EXPECT_EQ(Form_Image->Shapes[1]->Color(), lime);
  EXPECT_EQ(Form_Image->Shapes[2]->Color(), white);

  const std::string out = home_.file("b.iso");
  Form_Image->Edit1->SetText(out);
  Form_Image->BitBtn1Click();
  ASSERT_FALSE(boxes_.shown.empty());
  EXPECT_EQ(boxes_.shown.back().text, "The creating of virtual disk finished.");
  const std::vector<uint8_t>& disc = akai_disc();
  const size_t part = kPartitionSectors * 2048;
  const std::vector<uint8_t> image = read_file(out);
  EXPECT_EQ(image.size(), 2097152u);
  EXPECT_TRUE(image == std::vector<uint8_t>(disc.begin() + long(part), disc.begin() + long(2 * part)));
  // The tiles still show the user's choice.
  EXPECT_EQ(Form_Image->Shapes[0]->Color(), white);
  EXPECT_EQ(Form_Image->Shapes[2]->Color(), white);
}

}  // namespace
