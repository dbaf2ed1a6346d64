// The GPU-API renderer over Vulkan: one device for all windows; per window a
// surface, a swapchain presenting without waiting (IMMEDIATE when offered),
// its own ImGui Vulkan backend and its own font atlas (a shared atlas would
// point at freed objects once a window closes).
#include <SDL_vulkan.h>
#include <vulkan/vulkan.h>

#include <cstring>
#include <map>
#include <vector>

#include "imgui_impl_vulkan.h"
#include "renderer.hpp"

namespace platform::gui::detail {
namespace {

// Draws ImGui windows through one Vulkan instance, device and graphics queue shared by every
// window and texture. Calls follow an order: init sets up the shared objects, attach gives a
// window its swapchain and ImGui backend, render draws one frame of it, detach takes that apart,
// and shutdown frees the rest, so windows must be detached while device and instance still exist.
// Pixels travel from create_texture or update_texture through a staging buffer into a device
// image, and texture_id turns that image into a descriptor set made separately for each window.
// ImGui's backend functions act on the current ImGui context, so the matching window's context has
// to be current around them.
struct VulkanWindow final : GpuWindow {
    ImGui_ImplVulkanH_Window wd;
    // Set once ImGui's Vulkan backend has started for this window; detach shuts the backend down
    // only when this is true.
    bool backend = false;
    // Asks the next render to recreate the swapchain, after an acquire or present reported that it
    // no longer fits the surface.
    bool rebuild = false;
};

// One image with its memory, view and sampler. The sampler lives as long as the texture, while the
// other three are replaced together when the size changes. A null view means there is nothing to
// draw yet.
struct Texture {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
    // Size of the current image. It is written only after make_image has fully succeeded, and
    // upload derives its byte count from it.
    int width = 0;
    int height = 0;
    std::map<GpuWindow*, VkDescriptorSet> sets;  // one per window's backend
};

class VulkanRenderer final : public RendererBackend {
public:
    // SDL can create a Vulkan surface only for a window that was opened with this flag.
    SDL_WindowFlags window_flags() const override { return SDL_WINDOW_VULKAN; }
    bool shares_atlas() const override { return false; }

    // Builds the shared objects in dependency order and returns an error text at the first checked
    // failure, or nullopt on success. The window serves only to ask SDL which instance extensions
    // surfaces need; its own surface comes later, in attach. What was created before a failure
    // stays in the fields, where shutdown looks for it.
    std::optional<std::string> init(SDL_Window* first, ImFontAtlas*) override {
        unsigned count = 0;
        // The usual two-call pattern: a null array yields the count, then a second call fills an
        // array of that size.
        if (!SDL_Vulkan_GetInstanceExtensions(first, &count, nullptr))
            return std::string("Vulkan: ") + SDL_GetError();
        std::vector<const char*> extensions(count);
        SDL_Vulkan_GetInstanceExtensions(first, &count, extensions.data());
        VkApplicationInfo app{};
        app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
        app.apiVersion = VK_API_VERSION_1_1;
        VkInstanceCreateInfo ici{};
        ici.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
        ici.pApplicationInfo = &app;
        ici.enabledExtensionCount = count;
        ici.ppEnabledExtensionNames = extensions.data();
        if (vkCreateInstance(&ici, nullptr, &instance_) != VK_SUCCESS) return std::string("Vulkan: no instance");

        uint32_t gpus = 0;
        vkEnumeratePhysicalDevices(instance_, &gpus, nullptr);
        if (gpus == 0) return std::string("Vulkan: no device");
        std::vector<VkPhysicalDevice> devices(gpus);
        vkEnumeratePhysicalDevices(instance_, &gpus, devices.data());
        // The first device is the fallback. The loop has no break, so the last discrete GPU listed
        // wins: for integrated, discrete A, discrete B the choice is B.
        physical_ = devices[0];
        for (auto d : devices) {
            VkPhysicalDeviceProperties p;
            vkGetPhysicalDeviceProperties(d, &p);
            if (p.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU) physical_ = d;
        }
        uint32_t families = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(physical_, &families, nullptr);
        std::vector<VkQueueFamilyProperties> props(families);
        vkGetPhysicalDeviceQueueFamilyProperties(physical_, &families, props.data());
        // Takes the first family that can do graphics. Whether it can also present depends on a
        // surface, so attach checks that for each window.
        for (uint32_t i = 0; i < families; ++i)
            if (props[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
                family_ = i;
                break;
            }
        if (family_ == UINT32_MAX) return std::string("Vulkan: no graphics queue");

        const float priority = 1.0f;
        VkDeviceQueueCreateInfo qci{};
        qci.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
        qci.queueFamilyIndex = family_;
        qci.queueCount = 1;
        qci.pQueuePriorities = &priority;
        const char* device_extensions[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
        VkDeviceCreateInfo dci{};
        dci.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
        dci.queueCreateInfoCount = 1;
        dci.pQueueCreateInfos = &qci;
        dci.enabledExtensionCount = 1;
        dci.ppEnabledExtensionNames = device_extensions;
        if (vkCreateDevice(physical_, &dci, nullptr, &device_) != VK_SUCCESS) return std::string("Vulkan: no logical device");
        vkGetDeviceQueue(device_, family_, 0, &queue_);

        // All windows' backends and all textures draw on this one pool. Each set holds a single
        // image with its sampler, so 1000 descriptors match 1000 sets. One texture shown in three
        // windows uses three of them.
        VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1000};
        VkDescriptorPoolCreateInfo pci{};
        pci.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
        // Lets sets be freed one by one, which ImGui_ImplVulkan_RemoveTexture needs when a window
        // is detached; without it only the whole pool could be reset.
        pci.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
        pci.maxSets = 1000;
        pci.poolSizeCount = 1;
        pci.pPoolSizes = &size;
        if (vkCreateDescriptorPool(device_, &pci, nullptr, &pool_) != VK_SUCCESS) return std::string("Vulkan: no descriptor pool");

        // This pool serves texture uploads only. Frames record into the command pools that ImGui's
        // window helper makes for each swapchain image.
        VkCommandPoolCreateInfo cpi{};
        cpi.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        cpi.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        cpi.queueFamilyIndex = family_;
        vkCreateCommandPool(device_, &cpi, nullptr, &upload_pool_);
        return std::nullopt;
    }

    // Creates the surface, swapchain and ImGui backend for one window. The caller's pointer is
    // assigned only at the very end, so on an error it keeps its former value.
    std::optional<std::string> attach(SDL_Window* window, std::unique_ptr<GpuWindow>& gpu) override {
        auto vw = std::make_unique<VulkanWindow>();
        VkSurfaceKHR surface = VK_NULL_HANDLE;
        if (!SDL_Vulkan_CreateSurface(window, instance_, &surface)) return std::string("Vulkan surface: ") + SDL_GetError();
        VkBool32 supported = VK_FALSE;
        vkGetPhysicalDeviceSurfaceSupportKHR(physical_, family_, surface, &supported);
        if (!supported) {
            // The surface is not yet stored in the window data here, so it has to be destroyed by
            // hand.
            vkDestroySurfaceKHR(instance_, surface, nullptr);
            return std::string("Vulkan: the window cannot be presented to");
        }
        auto& wd = vw->wd;
        wd.Surface = surface;
        // Formats in order of preference, all UNORM: ImGui's colours are already sRGB encoded, and
        // an sRGB format would make the GPU encode them a second time.
        const VkFormat formats[] = {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_B8G8R8_UNORM,
                                    VK_FORMAT_R8G8B8_UNORM};
        wd.SurfaceFormat = ImGui_ImplVulkanH_SelectSurfaceFormat(physical_, surface, formats, 4,
                                                                 VK_COLORSPACE_SRGB_NONLINEAR_KHR);
        // Tried in this order. FIFO comes last because Vulkan requires every presentable surface
        // to support it, at the price of waiting for the display.
        const VkPresentModeKHR modes[] = {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR,
                                          VK_PRESENT_MODE_FIFO_KHR};
        wd.PresentMode = ImGui_ImplVulkanH_SelectPresentMode(physical_, surface, modes, 3);
        wd.ClearValue.color = {{0.06f, 0.06f, 0.08f, 1.0f}};
        int w = 0, h = 0;
        SDL_Vulkan_GetDrawableSize(window, &w, &h);
        // A swapchain extent must not be zero, so a window that reports 0 x 0 starts at 1 x 1.
        // Render compares sizes and recreates the swapchain once the real size is known.
        ImGui_ImplVulkanH_CreateOrResizeWindow(instance_, physical_, device_, &wd, family_, nullptr, std::max(w, 1),
                                               std::max(h, 1), kMinImages);

        ImGui_ImplVulkan_InitInfo info{};
        info.Instance = instance_;
        info.PhysicalDevice = physical_;
        info.Device = device_;
        info.QueueFamily = family_;
        info.Queue = queue_;
        info.DescriptorPool = pool_;
        info.MinImageCount = kMinImages;
        info.ImageCount = wd.ImageCount;
        info.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
        if (!ImGui_ImplVulkan_Init(&info, wd.RenderPass) || !ImGui_ImplVulkan_CreateFontsTexture()) {
            // Takes down the swapchain and also the surface, which the window data has owned since
            // it was stored in wd.
            ImGui_ImplVulkanH_DestroyWindow(instance_, device_, &wd, nullptr);
            return std::string("Vulkan renderer could not start");
        }
        // The upload waited for the queue: the device holds the only copy now.
        ImGui::GetIO().Fonts->ClearTexData();
        vw->backend = true;
        gpu = std::move(vw);
        return std::nullopt;
    }

    void new_frame(GpuWindow&) override { ImGui_ImplVulkan_NewFrame(); }

    // Draws and presents one frame: acquire an image, wait until its previous use is over, record,
    // submit, present. The acquired semaphore holds back the drawing and the done semaphore holds
    // back the present.
    void render(SDL_Window* window, GpuWindow& gpu, ImDrawData* dd, bool) override {
        auto& vw = static_cast<VulkanWindow&>(gpu);
        auto& wd = vw.wd;
        int w = 0, h = 0;
        SDL_Vulkan_GetDrawableSize(window, &w, &h);
        // A minimised window can have an empty drawable, and no swapchain can be built for that,
        // so the frame is skipped.
        if (w <= 0 || h <= 0) return;
        // Recreates the swapchain on request or when the drawable size differs, for example 800 x
        // 600 stored and 1024 x 768 now. The surface format chosen in attach is kept, so the new
        // render pass stays compatible with the pipeline ImGui built there.
        if (vw.rebuild || w != wd.Width || h != wd.Height) {
            ImGui_ImplVulkan_SetMinImageCount(kMinImages);
            ImGui_ImplVulkanH_CreateOrResizeWindow(instance_, physical_, device_, &wd, family_, nullptr, w, h, kMinImages);
            wd.FrameIndex = 0;
            vw.rebuild = false;
        }
        VkSemaphore acquired = wd.FrameSemaphores[wd.SemaphoreIndex].ImageAcquiredSemaphore;
        VkSemaphore done = wd.FrameSemaphores[wd.SemaphoreIndex].RenderCompleteSemaphore;
        VkResult err = vkAcquireNextImageKHR(device_, wd.Swapchain, UINT64_MAX, acquired, VK_NULL_HANDLE, &wd.FrameIndex);
        // Out of date means no image was acquired, so the frame is dropped. Suboptimal still
        // delivers an image and will signal the semaphore, so this frame is finished and the
        // rebuild waits for the next one.
        if (err == VK_ERROR_OUT_OF_DATE_KHR || err == VK_SUBOPTIMAL_KHR) {
            vw.rebuild = true;
            if (err == VK_ERROR_OUT_OF_DATE_KHR) return;
        } else if (err != VK_SUCCESS) {
            return;
        }
        ImGui_ImplVulkanH_Frame* fd = &wd.Frames[wd.FrameIndex];
        // The fence belongs to the swapchain image. Waiting on it ensures the GPU has finished the
        // commands last recorded for this image before their pool is reset. The fence is reset
        // only after a successful acquire, because the early returns above submit nothing that
        // would signal it again.
        vkWaitForFences(device_, 1, &fd->Fence, VK_TRUE, UINT64_MAX);
        vkResetFences(device_, 1, &fd->Fence);
        vkResetCommandPool(device_, fd->CommandPool, 0);
        VkCommandBufferBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(fd->CommandBuffer, &begin);
        VkRenderPassBeginInfo rp{};
        rp.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
        rp.renderPass = wd.RenderPass;
        rp.framebuffer = fd->Framebuffer;
        rp.renderArea.extent.width = static_cast<uint32_t>(wd.Width);
        rp.renderArea.extent.height = static_cast<uint32_t>(wd.Height);
        rp.clearValueCount = 1;
        rp.pClearValues = &wd.ClearValue;
        vkCmdBeginRenderPass(fd->CommandBuffer, &rp, VK_SUBPASS_CONTENTS_INLINE);
        ImGui_ImplVulkan_RenderDrawData(dd, fd->CommandBuffer);
        vkCmdEndRenderPass(fd->CommandBuffer);
        vkEndCommandBuffer(fd->CommandBuffer);
        // Only colour output has to wait for the acquired image; earlier stages such as vertex
        // work may start before it is ready.
        const VkPipelineStageFlags stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.waitSemaphoreCount = 1;
        submit.pWaitSemaphores = &acquired;
        submit.pWaitDstStageMask = &stage;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &fd->CommandBuffer;
        submit.signalSemaphoreCount = 1;
        submit.pSignalSemaphores = &done;
        if (vkQueueSubmit(queue_, 1, &submit, fd->Fence) != VK_SUCCESS) return;

        VkPresentInfoKHR present{};
        present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
        present.waitSemaphoreCount = 1;
        present.pWaitSemaphores = &done;
        present.swapchainCount = 1;
        present.pSwapchains = &wd.Swapchain;
        present.pImageIndices = &wd.FrameIndex;
        err = vkQueuePresentKHR(queue_, &present);
        // The frame has already been handed over, so there is nothing to repeat; the new swapchain
        // is made at the start of the next render.
        if (err == VK_ERROR_OUT_OF_DATE_KHR || err == VK_SUBOPTIMAL_KHR) vw.rebuild = true;
        // Moves to the next semaphore pair, so consecutive frames do not share one. With three
        // images the index runs 0, 1, 2, 0.
        wd.SemaphoreIndex = (wd.SemaphoreIndex + 1) % wd.ImageCount;
    }

    // Removes everything tied to this window while textures live on for the others. The order
    // matters: wait for the GPU, free the window's descriptor sets while its backend still runs,
    // stop the backend, then destroy swapchain and surface.
    void detach(GpuWindow& gpu) override {
        auto& vw = static_cast<VulkanWindow&>(gpu);
        vkDeviceWaitIdle(device_);
        for (auto& [_, t] : textures_) {
            auto it = t.sets.find(&gpu);
            if (it == t.sets.end()) continue;
            ImGui_ImplVulkan_RemoveTexture(it->second);
            // The key is the window's address, so the entry must go with the window; a later
            // window at the same address would otherwise find a freed set.
            t.sets.erase(it);
        }
        if (vw.backend) ImGui_ImplVulkan_Shutdown();
        vw.backend = false;
        ImGui_ImplVulkanH_DestroyWindow(instance_, device_, &vw.wd, nullptr);
    }

    // Frees device objects before the device and the device before the instance. The null checks
    // let it run after an init that stopped halfway, and a second call finds nothing left to do.
    void shutdown() override {
        if (device_) {
            vkDeviceWaitIdle(device_);
            for (auto& [_, t] : textures_) destroy(t);
            textures_.clear();
            if (upload_pool_) vkDestroyCommandPool(device_, upload_pool_, nullptr);
            // Destroying the pool also frees the descriptor sets still allocated from it, so the
            // textures' sets need no separate release here.
            if (pool_) vkDestroyDescriptorPool(device_, pool_, nullptr);
            vkDestroyDevice(device_, nullptr);
        }
        device_ = VK_NULL_HANDLE;
        if (instance_) vkDestroyInstance(instance_, nullptr);
        instance_ = VK_NULL_HANDLE;
    }

    // Makes the sampler, registers the texture and passes the pixels to update_texture. The filter
    // is fixed from here on, since no later call replaces the sampler. Zero is returned only when
    // the sampler fails; if the pixels are rejected the handle is still valid, and texture_id
    // yields null for it until an update succeeds.
    TextureHandle create_texture(int width, int height, std::span<const std::uint8_t> rgba,
                                 TextureFilter filter) override {
        Texture t;
        VkSamplerCreateInfo si{};
        si.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
        si.magFilter = si.minFilter = filter == TextureFilter::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
        si.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
        si.addressModeU = si.addressModeV = si.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        si.maxLod = 1.0f;
        si.maxAnisotropy = 1.0f;
        if (vkCreateSampler(device_, &si, nullptr, &t.sampler) != VK_SUCCESS) return 0;
        // Incrementing first makes 1 the first handle, which keeps 0 free to mean failure.
        const TextureHandle handle = ++next_;
        textures_[handle] = std::move(t);
        update_texture(handle, width, height, rgba);
        return handle;
    }

    void update_texture(TextureHandle texture, int width, int height, std::span<const std::uint8_t> rgba) override {
        auto it = textures_.find(texture);
        // Unknown handles, empty sizes and short buffers are ignored and leave the texture
        // unchanged. A 64 x 32 image needs 64 * 32 * 4 = 8192 bytes; extra bytes are not read. The
        // cast makes the product size_t rather than int.
        if (it == textures_.end() || width <= 0 || height <= 0 ||
            rgba.size() < static_cast<std::size_t>(width) * height * 4)
            return;
        Texture& t = it->second;
        // With an unchanged size the image and descriptor sets are reused and only the pixels are
        // copied. The check for a null image forces another attempt after a failed make_image,
        // even when the stored size matches.
        if (t.width != width || t.height != height || !t.image) {
            // Frames in flight may still use the old image and the sets that name it. Neither
            // destroying the one nor rewriting the others is allowed until the GPU is done.
            vkDeviceWaitIdle(device_);
            if (!make_image(t, width, height)) return;
            // Windows that already draw it keep their descriptor set, now on the new image.
            for (auto& [_, set] : t.sets) write_set(set, t);
        }
        upload(t, rgba);
    }

    // Returns the descriptor set that stands for this texture in the given window, or null if the
    // handle is unknown or has no image. The set is allocated on first use and then reused, so
    // calling this every frame does not drain the pool.
    ImTextureID texture_id(TextureHandle texture, GpuWindow& gpu) override {
        auto it = textures_.find(texture);
        if (it == textures_.end() || !it->second.view) return nullptr;
        auto& sets = it->second.sets;
        auto found = sets.find(&gpu);
        if (found == sets.end())
            found = sets.emplace(&gpu, ImGui_ImplVulkan_AddTexture(it->second.sampler, it->second.view,
                                                                   VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL))
                        .first;
        return reinterpret_cast<ImTextureID>(found->second);
    }

private:
    // ImGui's Vulkan backend demands at least two images; the driver may create more, and
    // wd.ImageCount holds the real number.
    static constexpr uint32_t kMinImages = 2;

    // Finds the first memory type that the resource allows and that has all the wanted properties,
    // or UINT32_MAX if there is none. With bits 0b110, type 0 is ruled out by its clear bit; if
    // type 1 lacks a wanted flag and type 2 has them all, the result is 2.
    uint32_t memory_type(uint32_t bits, VkMemoryPropertyFlags flags) const {
        VkPhysicalDeviceMemoryProperties mp;
        vkGetPhysicalDeviceMemoryProperties(physical_, &mp);
        for (uint32_t i = 0; i < mp.memoryTypeCount; ++i)
            if ((bits & (1u << i)) && (mp.memoryTypes[i].propertyFlags & flags) == flags) return i;
        return UINT32_MAX;
    }

    // Destroys the view before its image and the image before its memory. Nulling the handles
    // makes repeated calls harmless and lets make_image use this to clean up a half-built image.
    // The GPU must no longer be using any of them.
    void release_image(Texture& t) {
        if (t.view) vkDestroyImageView(device_, t.view, nullptr);
        if (t.image) vkDestroyImage(device_, t.image, nullptr);
        if (t.memory) vkFreeMemory(device_, t.memory, nullptr);
        t.view = VK_NULL_HANDLE;
        t.image = VK_NULL_HANDLE;
        t.memory = VK_NULL_HANDLE;
    }

    void destroy(Texture& t) {
        release_image(t);
        if (t.sampler) vkDestroySampler(device_, t.sampler, nullptr);
        t.sampler = VK_NULL_HANDLE;
    }

    // Replaces the texture's image with an empty one of the given size. The old image goes first,
    // so a failure leaves the texture without one rather than with the former picture. The caller
    // must have waited for the device, and must fill the new image through upload before it is
    // sampled.
    bool make_image(Texture& t, int width, int height) {
        release_image(t);
        VkImageCreateInfo ii{};
        ii.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
        ii.imageType = VK_IMAGE_TYPE_2D;
        ii.format = VK_FORMAT_R8G8B8A8_UNORM;
        ii.extent = {static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1};
        ii.mipLevels = 1;
        ii.arrayLayers = 1;
        ii.samples = VK_SAMPLE_COUNT_1_BIT;
        ii.tiling = VK_IMAGE_TILING_OPTIMAL;
        // Sampled for drawing, and a transfer destination because upload fills it by a buffer
        // copy; optimal tiling has no layout the CPU could write directly.
        ii.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
        ii.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        ii.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        if (vkCreateImage(device_, &ii, nullptr, &t.image) != VK_SUCCESS) return false;
        VkMemoryRequirements req;
        vkGetImageMemoryRequirements(device_, t.image, &req);
        VkMemoryAllocateInfo ai{};
        ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        ai.allocationSize = req.size;
        ai.memoryTypeIndex = memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        if (ai.memoryTypeIndex == UINT32_MAX || vkAllocateMemory(device_, &ai, nullptr, &t.memory) != VK_SUCCESS) {
            release_image(t);
            return false;
        }
        vkBindImageMemory(device_, t.image, t.memory, 0);
        VkImageViewCreateInfo vi{};
        vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        vi.image = t.image;
        vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vi.format = VK_FORMAT_R8G8B8A8_UNORM;
        vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        if (vkCreateImageView(device_, &vi, nullptr, &t.view) != VK_SUCCESS) {
            release_image(t);
            return false;
        }
        t.width = width;
        t.height = height;
        return true;
    }

    // Points an existing descriptor set at the texture's current view, so the ID a window already
    // holds stays valid after a resize. The set must not be in use by the GPU, which the device
    // wait in update_texture ensures.
    void write_set(VkDescriptorSet set, const Texture& t) {
        VkDescriptorImageInfo image{t.sampler, t.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        VkWriteDescriptorSet write{};
        write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        write.dstSet = set;
        write.descriptorCount = 1;
        write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        write.pImageInfo = &image;
        vkUpdateDescriptorSets(device_, 1, &write, 0, nullptr);
    }

    // Copies the pixels into a staging buffer and from there into the image, and returns after the
    // GPU has finished. It reads width * height * 4 bytes by the texture's stored size without
    // looking at the span's length; update_texture has checked that beforehand.
    void upload(Texture& t, std::span<const std::uint8_t> rgba) {
        const VkDeviceSize size = static_cast<VkDeviceSize>(t.width) * t.height * 4;
        VkBuffer buffer = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        VkBufferCreateInfo bi{};
        bi.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
        bi.size = size;
        bi.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
        bi.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        if (vkCreateBuffer(device_, &bi, nullptr, &buffer) != VK_SUCCESS) return;
        VkMemoryRequirements req;
        vkGetBufferMemoryRequirements(device_, buffer, &req);
        VkMemoryAllocateInfo ai{};
        ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        ai.allocationSize = req.size;
        // Host visible memory can be mapped, and coherent memory makes the CPU's writes visible to
        // the GPU without an explicit flush.
        ai.memoryTypeIndex = memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                                                 VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        if (ai.memoryTypeIndex == UINT32_MAX || vkAllocateMemory(device_, &ai, nullptr, &memory) != VK_SUCCESS) {
            vkDestroyBuffer(device_, buffer, nullptr);
            return;
        }
        vkBindBufferMemory(device_, buffer, memory, 0);
        void* mapped = nullptr;
        vkMapMemory(device_, memory, 0, size, 0, &mapped);
        std::memcpy(mapped, rgba.data(), static_cast<std::size_t>(size));
        vkUnmapMemory(device_, memory);

        VkCommandBuffer cmd = VK_NULL_HANDLE;
        VkCommandBufferAllocateInfo cai{};
        cai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        cai.commandPool = upload_pool_;
        cai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        cai.commandBufferCount = 1;
        vkAllocateCommandBuffers(device_, &cai, &cmd);
        VkCommandBufferBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(cmd, &begin);
        VkImageMemoryBarrier to_copy{};
        to_copy.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        to_copy.srcAccessMask = VK_ACCESS_SHADER_READ_BIT;
        to_copy.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        // Undefined as the old layout discards the former content, which is fine because the copy
        // covers the whole image. It also lets one barrier serve both a new image and one that has
        // been drawn before.
        to_copy.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        to_copy.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        to_copy.srcQueueFamilyIndex = to_copy.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        to_copy.image = t.image;
        to_copy.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                             nullptr, 0, nullptr, 1, &to_copy);
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {static_cast<uint32_t>(t.width), static_cast<uint32_t>(t.height), 1};
        vkCmdCopyBufferToImage(cmd, buffer, t.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        // The copy keeps image, range and queue settings; only access masks and layouts change.
        // Fragment shaders then wait for the copy and find the layout that the descriptor sets
        // declare.
        VkImageMemoryBarrier to_read = to_copy;
        to_read.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        to_read.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        to_read.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        to_read.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0,
                             nullptr, 0, nullptr, 1, &to_read);
        vkEndCommandBuffer(cmd);
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &cmd;
        // Earlier frames may still read the image: the queue runs in order.
        vkQueueSubmit(queue_, 1, &submit, VK_NULL_HANDLE);
        // The staging buffer and command buffer may be freed only once the GPU is done with them.
        // The queue is shared, so this also waits for frames that other windows have submitted.
        vkQueueWaitIdle(queue_);
        vkFreeCommandBuffers(device_, upload_pool_, 1, &cmd);
        vkDestroyBuffer(device_, buffer, nullptr);
        vkFreeMemory(device_, memory, nullptr);
    }

    VkInstance instance_ = VK_NULL_HANDLE;
    VkPhysicalDevice physical_ = VK_NULL_HANDLE;
    VkDevice device_ = VK_NULL_HANDLE;
    // Index of the graphics queue family; UINT32_MAX means none has been found yet.
    uint32_t family_ = UINT32_MAX;
    VkQueue queue_ = VK_NULL_HANDLE;
    VkDescriptorPool pool_ = VK_NULL_HANDLE;
    VkCommandPool upload_pool_ = VK_NULL_HANDLE;
    // Owns all textures by handle. Entries are removed only in shutdown.
    std::map<TextureHandle, Texture> textures_;
    TextureHandle next_ = 0;
};

}  // namespace

// The result holds no Vulkan objects yet; init must succeed before windows or textures are
// created.
std::unique_ptr<RendererBackend> make_vulkan_renderer() {
    return std::make_unique<VulkanRenderer>();
}

}  // namespace platform::gui::detail
